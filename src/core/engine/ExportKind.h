#pragma once

// The kinds of export file (CSearchEngine::Export, CResultExport).
enum : int {
    EXPORT_HTML = 0, // a page with the five-column table
    EXPORT_TEXT = 1, // one full path per line
};
