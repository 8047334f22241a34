// Placeholder until the decoder program lands: refuses every file.
int main() { return 2; }
