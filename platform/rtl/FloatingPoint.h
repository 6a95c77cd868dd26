#pragma once
// Every floating-point exception masked and rounding to nearest, for the calling thread: what the
// program's arithmetic expects. Through <cfenv>, so that on x86-64 the SSE unit, which does the
// double arithmetic, is set as well as the x87 unit.
void MaskFloatingPointExceptions();
