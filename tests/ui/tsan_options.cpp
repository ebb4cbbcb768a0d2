// Qt's libraries are not instrumented: ThreadSanitizer would take the allocations of Qt's own
// worker threads for races, since it cannot see the synchronisation inside Qt. Accesses made
// by uninstrumented code are left out; everything this project compiles stays checked.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {  // NOLINT(bugprone-reserved-identifier)
    return "ignore_noninstrumented_modules=1";
}
#endif
