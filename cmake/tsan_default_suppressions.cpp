// Linked into every program of a -DKARVO_SANITIZE=thread build. Only third-party code belongs
// here: a report that runs through our own code is a fault to mend, not to suppress.
extern "C" const char* __tsan_default_suppressions() {
  return
      // glib locks with futexes of its own, which ThreadSanitizer cannot see, so the accesses of
      // its worker threads (gio's task pool, pango's "[pango] FcInit" with fontconfig mapping its
      // cache file) look unordered against the main loop's. Ignored only where these
      // uninstrumented libraries make them.
      "called_from_lib:libglib-2.0.so\n"
      "called_from_lib:libgio-2.0.so\n"
      "called_from_lib:libfontconfig.so\n";
}
