#pragma once

// Message numbers of the workers' queues and their reports, relative to WM_USER.
namespace WorkerMessage {
constexpr int WM_USER = 1024;
constexpr int WM_EXEC_QUIT = WM_USER + 100;     // 1124, posted to a worker
constexpr int WM_EXEC_START = WM_USER + 101;    // 1125, posted to a worker
constexpr int WM_EXEC_PROGRESS = WM_USER + 102; // 1126, worker to window, synchronous
constexpr int WM_LINK_CLICKED = WM_USER + 106;  // 1130, link control to the backup window
constexpr int WM_NAV_UPDATE = WM_USER + 1;      // 1025, page view to the recovery dialog
} // namespace WorkerMessage
