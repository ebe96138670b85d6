// The program that hosts the test executables' shared precompiled header (the build
// includes the header in every source of its own): it has no tests of its own.
