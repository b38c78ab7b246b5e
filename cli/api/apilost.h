// The one place where a connection becomes lost: its transport broke, or a
// reply's code was 20000 or more.
#pragma once

struct CDCB;

// Records code on the CDCB (with the MessageBlock's position when the block
// holds the same code), resets every statement of the ring to state 0
// carrying that error with its result memory released, and marks every
// connection handle on the CDCB lost, giving each but the first a spare CDCB
// when one is parked. Returns the CDCB's code.
int apiConnLost(CDCB* cdcb, int code);

// Copies the MessageBlock's error record (line, values, file base name,
// text) into the CDCB's, with code as its code.
void apiTakeNetError(CDCB* cdcb, int code);
