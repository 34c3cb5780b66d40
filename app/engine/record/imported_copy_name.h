#pragma once
// The name an import's copy takes in the record folder. The copy is written under its temporary
// (temporary_files.h) and, once whole and synced, given its own name as a second link, so the
// temporary stays beside it as its mark until its entry is saved: a kill, a power cut or a full
// disk between the naming and the save leaves the mark, and the next load of the list lists the
// copy from its own chunks (DbRecordFile). Where the file system has no hard links (FAT, exFAT)
// the temporary is renamed instead and leaves no mark.

#include <optional>
#include <string>
#include <vector>

#include "app/engine/record/listed_file_names.h"

namespace quorvane {

struct CopyNaming {
  std::optional<std::string> name;  // the name taken
  bool linked = false;              // taken as a second link: the temporary is its mark
  std::string error;                // why no name, with the paths
  int errorNumber = 0;              // errno of the failure; EEXIST when every name is taken
};

// Gives the temporary the first free name of stem + extension in the folder (stem + "-2" +
// extension, ...), never replacing a file nor taking a name an entry of the list gives: a second
// link where the file system has hard links, else a rename.
CopyNaming nameImportedCopy(const std::string& temporary, const std::string& folder, const std::string& stem,
                            const std::string& extension, const ListedFileNames& listed = {});

// The copy a mark is a second link of: the name among folderNames (not hidden) of the regular
// file that is the mark's very file; nothing when there is none in the folder.
std::optional<std::string> copyOfMark(const std::string& markPath, const std::string& folder,
                                      const std::vector<std::string>& folderNames);

}  // namespace quorvane
