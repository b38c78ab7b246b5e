#include "plat/qt/gstcheck.h"

#include <QStringList>
#include <dlfcn.h>

namespace tessarin {

namespace {

// The elements the 6.4 back end creates for a player, its audio output and
// its video output.
const char* const kElements[] = {"input-selector", "decodebin",   "uridecodebin",  "queue",      "tee",
                                 "identity",       "fakesink",    "audioconvert",  "audioresample", "volume",
                                 "autoaudiosink",  "videoconvert", "videoscale"};

QString ask() {
    // GStreamer is what the back end itself loads; asked through dlopen so
    // that the program does not link it.
    void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (gst == nullptr) return QStringLiteral("libgstreamer-1.0");
    using InitCheck = int (*)(int*, char***, void**);
    using FactoryFind = void* (*)(const char*);
    using Unref = void (*)(void*);
    auto init = reinterpret_cast<InitCheck>(dlsym(gst, "gst_init_check"));
    auto find = reinterpret_cast<FactoryFind>(dlsym(gst, "gst_element_factory_find"));
    auto unref = reinterpret_cast<Unref>(dlsym(gst, "gst_object_unref"));
    if (!init || !find || !unref || !init(nullptr, nullptr, nullptr)) return QStringLiteral("GStreamer");
    QStringList missing;
    for (const char* e : kElements) {
        void* f = find(e);
        if (f == nullptr) missing.append(QLatin1String(e));
        else unref(f);
    }
    // The library stays loaded: the back end uses it for the whole run.
    return missing.join(QStringLiteral(", "));
}

}  // namespace

QString MissingPlaybackElements() {
    static const QString missing = ask();
    return missing;
}

}  // namespace tessarin
