#include "emulations/hllapi_screen.h"

#include <algorithm>

#include "engine/screen_update.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "settings/settings_hooks.h"

int hllapi_write_text(ScreenTextRecord* record, char* text, int text_size) {
    if (!record)
        return 1;
    const int row = record->row;
    const int col = record->col;
    const int cols = get_screen_cols();
    if (row < 1 || row > get_screen_rows() || col < 1 || col > cols)
        return 1;
    int n = std::min(record->length, cols - col + 1);
    if (!text || text_size < 1)
        n = 0;
    else
        n = std::min(n, static_cast<int>(std::find(text, text + text_size, '\0') - text));
    if (n <= 0)
        return 0;
    const int offset = cell_offset(row, col);
    if (!cells_in_planes(offset, n))
        return 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    if (const Convert* cv = convert_object()) {
        pc_bytes_to_internal(cv, bytes, get_cell_plane(offset), n);
    } else {
        for (int i = 0; i < n; ++i)
            put_char(offset + i, bytes[i]);
    }
    hook::sys_display_start_put_text();
    begin_screen_update();
    hook::repaint_cells(row, col, 1, n, false);
    end_screen_update();
    hook::sys_display_end_put_text();
    return 0;
}

int hllapi_query_cursor(ScreenTextRecord* record, char*, int) {
    if (record) {
        record->row = get_cursor_row();
        record->col = get_cursor_col();
    }
    return 0;
}

int hllapi_query_columns(ScreenTextRecord* record, char*, int) {
    if (record)
        record->cols = get_screen_cols();
    return 0;
}

int hllapi_query_rows(ScreenTextRecord* record, char*, int) {
    if (record)
        record->rows = get_screen_rows();
    return 0;
}

int hllapi_clear_result(ScreenTextRecord* record, char* text, int text_size) {
    if (text && text_size > 0)
        text[0] = 0;
    if (record)
        record->result_length = 0;
    return 0;
}

int hllapi_clear_result_2(ScreenTextRecord* record, char* text, int text_size) {
    return hllapi_clear_result(record, text, text_size);
}
