// Companion of tools/launch_cost.sh: a program linked exactly as karvolauncher.exe is (the
// launcher's libraries and the wxWidgets back end of the dialog layer) that does nothing. Its
// start-up is what loading those libraries costs; the launcher's own cost is the rest.
int main() { return 0; }
