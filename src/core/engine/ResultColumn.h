#pragma once

// The columns of the result list, of its sort and of the HTML export, in their order.
enum : int {
    COLUMN_NAME = 0,
    COLUMN_FOLDER = 1,
    COLUMN_SIZE = 2,
    COLUMN_TYPE = 3,
    COLUMN_MODIFIED = 4,
};
constexpr int kColumnCount = 5;
