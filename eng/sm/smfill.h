// Filling a page that a B-tree split has just formatted: its records arrive
// in key order, each as the page's next entry, and the page is journaled
// once as a whole image when it is full. Each record is placed exactly as
// smInsRec places it at the end of an ordered page (the first record's
// directory becomes the shared header, equal directories share it), but no
// journal record is written for it: the image that follows is the page's
// redo, and the undo of the page is its allocation's (the page is freed).
#pragma once

// Appends the record of directory dir and data (its columns' bytes, which
// the directory's end offsets count from dir's first byte) after the last
// entry of an ordered page with no holes. 0; 101 when it does not fit
// (nothing changed); 30015 for a page or record that is not as described.
int smFillRec(unsigned char* page, const unsigned char* dir, const unsigned char* data);
