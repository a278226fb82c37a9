// Windows only: what CatchStops has Windows call at each console event,
// apart so that tests can send it the events Wine never delivers (Ctrl+Break,
// a closed console window).
#pragma once

#include <windows.h>

BOOL WINAPI OnConsoleEvent(DWORD event);
