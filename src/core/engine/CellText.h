#pragma once
#include <functional>
#include <string>

#include "engine/ResultColumn.h"
#include "results/ResultItem.h"

// The text of one column of a result: 0 the name; 1 the folder; 2 the size in KB ("0 KB" for
// an empty file, else size/1024 + 1, from the full 64-bit size; empty for a folder); 3 the type
// ("File Folder" for a folder, else the provider's type name, else "EXT File" from the text
// after the last '.' of the name in upper case, else "File"); 4 the last-write time in local
// time ("%m/%d/%Y %I:%M %p"). Any other column leaves strOut unchanged.
void GetCellText(const CResultItem& item, int nColumn, std::string& strOut);

// A source of type names by file name (the desktop's file type database), consulted for
// column 3; it returns an empty string when it knows no name. Set it once, before any result is
// shown or exported, on the thread that shows them; an empty function removes it.
void SetTypeNameProvider(std::function<std::string(const std::string& strName)> provider);
