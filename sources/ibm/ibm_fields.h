// Field operations of the 3270 screen that host orders and typed text share: finding the next
// input field, erasing the rest of a field or every input field, placing the cursor and setting
// or clearing the modified-data tags.
#pragma once

// The next attribute cell in typing order from the position on, the position itself included:
// how many steps away it lies (0 when the position is one), with its place in *row, *col; -1 when
// the screen has none. One search of the plane instead of a step for every cell between.
int ibm_steps_to_attribute_cell(int* row, int* col);
// The first data cell of the next unprotected field after the position in typing order; on a
// screen without one, row 1 and the first column.
void ibm_next_input_position(int row, int col, int* next_row, int* next_col);
// The same while a record is being written: the fields are read from their attribute cells as
// the record has left them so far, not from the field scan that marks every cell at the record's
// end (which would cost a scan of the whole screen for each program tab).
void ibm_next_input_position_in_record(int row, int col, int* next_row, int* next_col);
// Moves the cursor (and the write position) to the next input field.
void ibm_next_input_field();
// Nulls from the position to the end of its field, without marking the field modified.
void ibm_erase_field_rest_quietly(int row, int col);
// Clears the modified-data tag of every cell of the screen.
void ibm_reset_modified_tags();
// Nulls the data cells of every unprotected field and clears the modified-data tags of its
// cells, row by row. The first such data cell in typing order goes to *first_row, *first_col;
// false when there is none.
bool ibm_erase_unprotected_cells(int* first_row, int* first_col);
// The write position and the screen cursor.
void ibm_set_cursor(int row, int col);
// Sets the modified-data tag of the field that holds the cell.
void ibm_set_modified(int row, int col);
// HOME: the host's home position when it set one, else the first input field from row 1.
void ibm_home();

// ---- Field measures that scripts and the cursor drawing read.

// The first data cell of the n-th field from the top of the screen in typing order (counting
// only input fields when asked). Row 1 and the first column (the last on a right-to-left
// screen) when the screen has no fields, when n is 0 or less, or when there are fewer fields.
void ibm_nth_field_position(int* row, int* col, int n, bool unprotected_only);
// The data cells from the position to the end of its field: the count stops at an attribute
// cell, at a cell of the other protection, at a null and at the end of the screen.
int ibm_field_data_length(int row, int col);
// How many cells the position lies from its field's attribute cell (1 for the first data cell);
// 0 on an attribute cell, on a protected cell, on a cell marked in extension byte b, and on a
// screen without fields.
int ibm_offset_in_field(int row, int col);
