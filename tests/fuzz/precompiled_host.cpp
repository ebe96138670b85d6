// The program that hosts the fuzz targets' shared precompiled header: it compiles with their
// options and does nothing.
int main() { return 0; }
