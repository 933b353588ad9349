// fontconfig keeps a few blocks of its configuration until the process ends
// and the leak checker of sanitizer builds reports them; they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
