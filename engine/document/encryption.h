// The encryption of the document, in one place: whether a copy can keep it
// (/Encrypt and /ID as the trailers hold them), what the security handler
// needs from the file (the /Encrypt dictionary read as PDF syntax, and the
// first string of /ID), the key that opens its object streams, and a new
// file identifier when /ID is lost. The cryptography itself is crypt/'s.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "byte_source.h"
#include "definitions.h"
#include "object_scan.h"
#include "outcome.h"
#include "security_handler.h"

namespace nelvo::detail {

// The parameters of the dictionary whose object is `handler`, with the first
// string of `file_id` ("[" ... "]" as written; empty when /ID is lost).
// Nothing when the object does not read as a dictionary.
std::optional<EncryptionParameters> read_encryption_parameters(const ByteSource& source,
                                                               const ObjectScan& scan,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id);
std::optional<EncryptionParameters> read_encryption_parameters(std::string_view data,
                                                               const ObjectScan& scan,
                                                               const ScannedObject& handler,
                                                               std::string_view file_id);

struct EncryptionCheck {
    bool repairable = true;
    std::optional<ObjectRef> encrypt;
    std::string_view file_id;  // "[" ... "]" as written; may be empty
};

// /Encrypt and /ID as the trailers hold them. /Encrypt counts when it names a
// dictionary with /Filter. A file is refused as encrypted when its /Encrypt
// names an object that is lost, when a trace of a security handler's
// dictionary survives (whole, cut off or damaged) that no trailer names, or
// when its /ID is lost and its revision needs it. A file whose every trailer
// is lost keeps its one handler's dictionary, whole, where the handler's
// revision (5 or 6) needs no /ID.
EncryptionCheck check_encryption(const Definitions& definitions);

// One try of a password on a file that needs one: the password (UTF-8), or
// why there is none.
struct PasswordTry {
    enum class Kind {
        password,
        skipped,  // the user chose to skip the file
        no_more,  // nobody to ask, or as many tries as a file gets
    } kind = Kind::no_more;
    std::string password;
};
// Gives the tries for one file, one call each.
using PasswordTries = std::function<PasswordTry()>;

// The key of an encrypted file: from the empty user password, or from a
// password that `tries` give; or the note that says why there is none
// (Reason::wrong_password when every password tried was wrong).
struct StreamKey {
    std::optional<FileKey> key;
    Reason refusal = Reason::encrypted_object_streams;
    // With Reason::other_security_handler: its /Filter, printable ASCII.
    std::string handler;
    // With Reason::needs_password: the user chose to skip the file.
    bool skipped = false;
};

StreamKey open_object_streams(const ByteSource& source, const Definitions& definitions,
                              const EncryptionCheck& encryption, const PasswordTries& tries = {});

// A new file identifier for an encrypted file whose /ID is lost, from its
// bytes: revisions 5 and 6 do not use it, yet a trailer of an encrypted file
// must have one. "[<...> <...>]" as it is written.
std::string new_file_id(const ByteSource& source);

}  // namespace nelvo::detail
