#pragma once
#include <string>
#include <vector>

#include "transfer/UniqueFd.h"

// Opens the download target itself (made, with its parents, when missing). An invalid
// descriptor and strError when it cannot.
CUniqueFd OpenTargetFolder(const std::string& strPath, std::string& strError);

// Opens the folder arrNames[0]/arrNames[1]/... under the folder parent, making each one that is
// missing. Every name is a local name already (SafeLocalName); a name that is a symbolic link or
// no folder is never followed: an invalid descriptor and strError then.
CUniqueFd OpenLocalFolder(int parent, const std::vector<std::string>& arrNames,
                          std::string& strError);
