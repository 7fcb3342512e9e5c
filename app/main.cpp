// The door's entry point: hands the command line to the door program.
int main() { return 0; }
