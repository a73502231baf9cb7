// Test support: screen pictures the size of a stamp, for tests that run
// hundreds of look-ups in child processes and look at files and receipts,
// not at what the screens draw.
//
// The screens take a picture of any size: clicks are matched against the
// button rectangles whatever the picture, and texts drawn past its edge are
// clipped. Full-size pictures would make every pass several times slower
// (each is decoded, drawn on and copied a few times per look-up).
#pragma once

// Writes img/modo.dll ... img/search.dll (PNG data) into the working
// directory, 16x12 pixels each, each in the colour that write_plain_pictures()
// gives it, so screen_of() still tells the screens apart.
void small_pictures();
