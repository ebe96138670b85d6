// The program that hosts the programs' shared precompiled header of the standard headers: it
// compiles with their options and does nothing.
int main() { return 0; }
