#pragma once

// Keeps Qt's routine start-up notices off standard error, which stays for the user's
// concerns: without XDG_RUNTIME_DIR the private runtime folder Qt would fall back to is
// prepared and named (a folder that is not safely ours is left to Qt, which then warns),
// and the web engine's report of its start parameters is not printed. QT_LOGGING_RULES
// still turns any category on. Call first in main, before the application object.
void QuietStart();
