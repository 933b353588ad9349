// Qt runs on a thread of its own; the threads that draw text are threads Qt
// did not start. For those Qt keeps thread data and a per-thread font cache
// (font engines, FreeType faces, HarfBuzz plans) that it never releases when
// the process ends, and fontconfig keeps its configuration. The sanitizer
// build's leak checker reports them; they are not ours, so this test
// program leaves out leaks allocated inside those libraries.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Core.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libfreetype.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libfontconfig.so\n";
}
