#include "display/display_hooks.h"
#include "engine/engine_hooks.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_printer.h"
#include "ibm/indfile_transfer.h"
#include "ibm/pc_command.h"
#include "msl/msl_hooks.h"
#include "settings/settings_hooks.h"
#include "transfer/transfer_hooks.h"
#include "wiring/ibm_wiring.h"

void install_ibm_service_hooks() {
    hook::ibm_printer_start_job.install(&ibm_printer_start_job);
    hook::ibm_printer_transparent.install(&ibm_printer_transparent);
    hook::ibm_printer_scs.install(&ibm_printer_scs);
    hook::ibm_printer_flush.install(&ibm_printer_flush);
    hook::ibm_printer_reset_state.install(&ibm_printer_reset_state);
    hook::ibm_printer_is_active.install(&ibm_printer_is_active);
    hook::ibm_printer_bytes_received.install(&ibm_printer_bytes_received);
    hook::ibm_printer_reset_bytes_received.install(&ibm_printer_clear_bytes_received);
    hook::ibm_get_print_position.install([](int* line, int* column) {
        *line = ibm_get_print_line();
        *column = ibm_get_print_column();
    });
    hook::ibm_set_print_position.install([](int line, int column) {
        ibm_set_print_line(line);
        ibm_set_print_column(column);
    });
    // The engine hands every character of a printer session to the print line; the column moves
    // there, and the engine's count after a run is the printed-characters count.
    hook::ibm_transparent_print_char.install(&ibm_printer_char);
    hook::ibm_advance_print_column.install(&ibm_add_printed_chars);
    hook::ibm_host_printer_cpi.install([] { return ibm_printer_page_format().cpi; });
    hook::ibm_host_printer_lpi.install([] { return ibm_printer_page_format().lpi; });
    hook::ibm_printer_host_landscape.install(&ibm_5250_printer_use_landscape);
    // A 5250 printer session prints reduced exactly when the host's page is landscape.
    hook::ibm_5250_printer_reduced.install(&ibm_5250_printer_use_landscape);
    hook::ibm_add_transparent_header.install(&ibm_add_transparent_header);
    hook::ibm_add_transparent_trailer.install(&ibm_add_transparent_trailer);
    hook::ibm_add_transparent_header_at.install(&ibm_add_transparent_header_at);
    hook::ibm_pc_command_check.install(&ibm_pc_command_check);
    hook::run_pc_command.install(&run_pc_command);
    hook::indfile_start.install(
        [](int receive, int report) { return IndFileTransfer::start(receive != 0, report != 0); });
    hook::indfile_finish.install(&IndFileTransfer::requestAbort);
    hook::indfile_check_timeout.install(&IndFileTransfer::checkTimeout);
    hook::indfile_continue.install(&IndFileTransfer::run);
    hook::indfile_handle_dft.install(&IndFileTransfer::handleDft);
    hook::indfile_receiving.install(&IndFileTransfer::isReceivingData);
    hook::indfile_receive_data.install([](const uint8_t* data, int count) {
        return IndFileTransfer::receiveBlockData(data, 0, count);
    });
    hook::indfile_transfer_completed.install(&IndFileTransfer::isCompleted);
}
