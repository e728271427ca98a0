// A library that the fake JVM imports, as a JRE's jvm.dll imports the C
// runtime DLL beside it in jre\bin. Exports no JNI entry point: it also
// plays a library that isn't a JVM.
extern "C" __declspec(dllexport) int fakeJvmDependencyMark()
{
    return 42;
}
