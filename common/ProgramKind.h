#pragma once

// The two programs share this runtime but differ in a few details (read limits of INI
// values, where a report line's dots end, the folder picker's title without a language
// table). Each program names itself where such a detail is decided.
enum class ProgramKind
{
    Backup,
    Recovery
};
