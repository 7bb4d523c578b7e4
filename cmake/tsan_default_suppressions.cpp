// Linked into every program of a -DKARVO_SANITIZE=thread build. Only third-party code belongs
// here: a report that runs through our own code is a fault to mend, not to suppress.
extern "C" const char* __tsan_default_suppressions() {
  return
      // pango's "[pango] FcInit" thread has fontconfig map its cache file, which glib then reads
      // on the main thread; both synchronise inside their own (uninstrumented) code.
      "race:libfontconfig.so\n";
}
