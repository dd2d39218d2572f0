#pragma once

#include <QtGlobal>

// The most one message of a call may hold on the wire, request or answer,
// header included: real calls are a few kilobytes. A workstation cuts off a
// connection that sends more (the TLS handshake counts too); the call tool
// stops reading an answer there.
inline constexpr qsizetype kMaxMessageBytes = 1024 * 1024;
