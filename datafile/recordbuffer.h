// The record buffer of every data file and the field operations over it.
//
// A file's buffer holds two images of its record, each RecordLength bytes:
// the current image (1), which every field read and write works on, and the
// saved image (2), the record as last read from or written to the file; 3
// names the whole buffer. The buffer exists from InitRecordBuffer on; any
// operation on a file whose buffer is not twice its record length fails with
// 169.
//
// Every operation takes a file number that is normalised first (0, or a
// number above FileCount, stands for the current file _CURFIL). A file or
// field out of range fails with 168 and the detail "(File:f, Field:n)".
//
// The buffer itself is the data-file slot's (DataBufferInit, DataImage of
// datafile/data_ops.h), so records read by the data-file operations are the
// ones the field operations see.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "datafile/dictstate.h"

namespace tessera {

struct DataLayer;

enum : int { IMAGE_CURRENT = 1, IMAGE_SAVED = 2, IMAGE_BOTH = 3 };
enum : int { COPY_CURRENT_TO_SAVED = 1, COPY_SAVED_TO_CURRENT = 2 };
enum : int { CLEAR_BLANK = 1, CLEAR_DELETED = 2, CLEAR_BOTH = 3 };

// 0 when the file is valid and n is one of its fields (n = -1 checks the file
// only); else 168 with the detail text.
StatusCode CheckFileField(DataLayer& rt, int f, int n);

// ---- Images ------------------------------------------------------------------------

// Makes the buffer twice the record length, all blanks.
StatusCode InitRecordBuffer(DataLayer& rt, int f);
// A blank record buffer for every file of the dictionary, so that fields read
// as blanks before any file is opened.
StatusCode InitRecordBuffers(DataLayer& rt);
// Blanks both images; mode 2 then puts ESC as the first byte of the current image.
StatusCode ClearRecord(DataLayer& rt, int f, int mode);
// A view of image 1, 2 or 3 (valid until the buffer is made again).
TextRef RecordImage(DataLayer& rt, int f, int image);
// The writable bytes of image 1, 2 or 3 (for reading records into them);
// nullptr when the file or buffer is not valid. *length gets the image length.
char* RecordImageBytes(DataLayer& rt, int f, int image, std::size_t* length);
// Copies the bytes into an image (at most the image's length).
StatusCode PutImage(DataLayer& rt, int f, int image, TextRef bytes);
// 1: current over saved; 2: saved over current.
StatusCode CopyImage(DataLayer& rt, int f, int direction);
// True when the two images differ; false also for an invalid file or buffer.
bool RecordChanged(DataLayer& rt, int f);

// ---- Fields ------------------------------------------------------------------------

// A view of field n of image 1 or 2: exactly its width, untrimmed. Any
// failure gives 151 (recorded at BufferFld).
TextRef GetField(DataLayer& rt, int f, int n, int image);
// The field of the current image after the read conversion of its type:
// type F of width 6 with _COMPAT bit 4 reads the letter-coded short date;
// type N whose value starts with "D" reads as the number after the D
// exclusive-or 10. Otherwise a view of the bytes.
TextRef ReadField(DataLayer& rt, int f, int n);
// Stores a value into field n of the current image through the store
// conversion of its type and width. 168 when a number does not fit, 163 when
// the stored form would begin with ESC (it would mark the record deleted).
// Failures are recorded as 151 at BufferFld; the status is returned.
StatusCode SetField(DataLayer& rt, int f, int n, TextRef value);
// ResolveFieldRef, then ReadField / SetField.
TextRef ReadFieldByRef(DataLayer& rt, TextRef ref);
StatusCode SetFieldByRef(DataLayer& rt, TextRef ref, TextRef value);

// ---- The evaluator's access to NAME{FILE} -------------------------------------

// The type letter of the field a reference names; 0 when it names none or
// does not resolve (nothing is recorded).
char FieldRefType(DataLayer& rt, TextRef ref);
// Leaves the field's value (ReadField) as the newest string of the area; a
// reference without a field name gives the file's number in decimal.
StatusCode FieldRefRead(DataLayer& rt, TextRef ref);
// SetFieldByRef.
StatusCode FieldRefWrite(DataLayer& rt, TextRef ref, TextRef value);
// Fills the evaluator's field seam (rt.eval.fields) with the three above, and
// the data-file operations' key-fields hook with SetKeyFields.
void InstallRecordAccess(DataLayer& rt);

// ---- Keys over records ---------------------------------------------------------

// Built: the bytes of every segment of key k taken from the record, in order.
// 168 when the key is invalid or a segment lies beyond the record.
TextRef KeyValue(DataLayer& rt, int f, int k, TextRef record);
// KeyValue of the current image.
TextRef KeyValueCurrent(DataLayer& rt, int f, int k);
// Sets the fields of key k from a key text, until the text is used up: each
// segment takes the next bytes of the text, and every field the segment
// covers is set from its part of them in field order (a whole field through
// SetField, a field the segment covers only in part by copying the bytes).
StatusCode SetKeyFields(DataLayer& rt, int f, int k, TextRef key);
// With bit 1 of flags: ClearRecord(f, 3) and SetKeyFields with key k (the
// file's current key, which the data-file operations keep); else nothing.
StatusCode ResetForKey(DataLayer& rt, int f, int k, TextRef key, int flags);

}  // namespace tessera
