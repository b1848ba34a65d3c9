// The answers Linux gives to the DOS questions about the display adapter and
// multitaskers.
#pragma once

namespace echoreq {

// Adapter class of the display: Linux consoles are colour (VGA colour, 7).
int ClassifyAdapter();

// Multitasker code: none of the DOS multitaskers is present (0).
int DetectMultitasker();

}  // namespace echoreq
