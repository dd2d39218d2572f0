#pragma once

#include <QtGlobal>

// Raises the soft limit of open descriptors to the hard one and returns the
// soft limit then in effect (std::numeric_limits<qint64>::max() for no limit,
// -1 when it cannot be read). Both the program, which holds a descriptor per
// print-server connection, and the call tool, which holds one per running
// call, need more than a session's usual soft limit of 1024; Qt's event loop
// waits with poll(), not select(), so descriptors above 1024 are fine.
qint64 raiseDescriptorLimit();
