#pragma once
// The private window messages through which the peer and the channel reach Holvane's
// windows. Every one carries (0, 0) and is posted, never sent.
#include "platform/WindowMessage.h"

// To the main window: the peer is connected (once per run).
constexpr UINT WM_PEER_CONNECTED = WM_USER + 301;
// To the main window: the connection with the peer was lost (once per run).
constexpr UINT WM_PEER_LOST = WM_USER + 302;
// To the current page: the peer has cancelled.
constexpr UINT WM_PEER_CANCELLED = WM_USER + 303;
// To the current page: the peer is back at its Tools page.
constexpr UINT WM_PEER_IDLE = WM_USER + 307;
// To the current page: the peer has started one of its tools.
constexpr UINT WM_PEER_BUSY = WM_USER + 313;

// The system command the peer's viewer has this PC's main window carry out.
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_RESTORE = 0xF120;
