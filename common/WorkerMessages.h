#pragma once

// Message numbers of the workers' queues, relative to WM_USER.
namespace WorkerMessage {
constexpr int WM_USER = 1024;
constexpr int WM_EXEC_QUIT = WM_USER + 100;  // 1124, posted to a worker
constexpr int WM_EXEC_START = WM_USER + 101; // 1125, posted to a worker
} // namespace WorkerMessage
