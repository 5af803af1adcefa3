// The program that the swap racer tries to have started in place of the
// update: it only ends with a code of its own.
int main() { return 42; }
