// Backup and restore of an application's data folder: every file of the
// folder copied to the backup folder ("Backups", made when missing), or back.
//
// The copies are staged: every file is first copied, whole and flushed, into
// a staging folder beside the target, and only when all are complete does
// each replace the file of its name in the target, in one step per file.
// Lock files, journals' temporary files and reorganisation files (".lock",
// ".TMP" and the staging folders) are never copied. A restore replaces data
// files, so it is refused (175, naming the file) while any process has a
// file of the dictionary open.
#pragma once
#include <string>

#include "core/status.h"

namespace tessera {

struct DataLayer;

// The data folder (the application's folder, where its data files lie) and
// the backup folder.
std::string DataFolder(DataLayer& rt);
std::string BackupFolder(DataLayer& rt);

// Copies the data folder to the backup folder, or with restore the backup
// folder to the data folder. The first failure stops the copying and is
// reported with the file's name: 164 when a file is missing, 175 when access
// is refused, 0xFFFF for anything else; nothing in the target has changed
// then.
StatusCode CopyFolder(DataLayer& rt, bool restore);

// True when no backup was made today: the backup folder is missing (it is
// made), empty or unreadable, or its newest data file (".FD") was not
// written today.
bool BackupDue(DataLayer& rt);

}  // namespace tessera
