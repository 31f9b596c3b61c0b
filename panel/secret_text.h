// Overwriting a password's bytes once it has been used, so that they do not
// linger in memory given back to the allocator.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace nelvo {

// Every byte the string holds, its unused capacity included: moving a short
// string copies its bytes and leaves them behind in the string moved from.
void wipe(std::string& secret);
// Overwrites the array in place; a shared one is only let go of, since its
// other owner still reads it.
void wipe(QByteArray& secret);
void wipe(QString& secret);

}  // namespace nelvo
