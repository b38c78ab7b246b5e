// Where the authoring window puts the slide view: always the screen's
// proportions, either fitted into the window with a 10-pixel margin on the
// tighter side (never under 10 percent of the screen's area), or at a zoom
// the user chose, centred when it fits and scrolled when it does not.
#pragma once

struct SlideViewLayout {
    int left = 0, top = 0, width = 0, height = 0;
    int zoom = 0;  // the zoom percent the layout leaves
    bool hScroll = false, vScroll = false;
};

// screenW/H: the screen; clientW/H: the window's client area; zoomPercent
// is read in fixed mode only; hPos/vPos are the scroll positions, taken off
// only while their bar is shown.
SlideViewLayout LayoutSlideView(int screenW, int screenH, int clientW, int clientH, bool fixedZoom,
                                int zoomPercent, int hPos, int vPos);
