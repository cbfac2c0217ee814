/*
 * Turns a file's dictionary definition into the FileLayout that DataOpen takes: data and index
 * paths from FilePath, the lock path, the record length, each key copied segment by segment, and
 * lineFile when a field is named N_LINE.
 */
#include "datafile/dictlayout.h"

#include <string>

#include "datafile/runtime.h"
#include "datafile/data_ops.h"
#include "datafile/dictionary.h"

namespace tessera {

StatusCode FileLayoutOf(DataLayer& rt, int f, FileLayout* out) {
    const FileDef* file = FileDefOf(rt, f);
    if (!file || !out) return ST_DATAOUTBOUND;
    AreaMark m = TakeMark(rt);
    TextRef data = FilePath(rt, f, PATH_DATA);
    TextRef index = FilePath(rt, f, PATH_INDEX);
    StatusCode st = TextStatus(data);
    if (st == ST_OK) st = TextStatus(index);
    if (st == ST_OK) {
        FileLayout l;
        l.name = file->name;
        l.dataPath = data.str();
        l.indexPath = index.str();
        l.lockPath = LockFilePathFor(l.dataPath, file->name);
        l.recordLength = file->recordLength;
        for (const KeyDef& k : file->keys) {
            KeyDesc d;
            d.count = k.segmentCount;
            for (int i = 0; i < k.segmentCount; ++i) d.seg[i] = k.segments[i];
            l.keys.push_back(d);
        }
        for (const FieldDef& fd : file->fields)
            if (fd.name == "N_LINE") l.lineFile = true;
        *out = std::move(l);
    }
    // The paths were copied into std::string, so the string-area texts can be released; out is
    // written only on success.
    ReleaseToMark(rt, m);
    return st;
}

}  // namespace tessera
