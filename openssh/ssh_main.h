// The SSH client's entry: the program started again with the hidden first argument of the
// connection core runs this, before anything of the toolkit exists. Its standard input and
// output are the pipes to the session; it answers the process's exit status.
#pragma once

// argv[0] is "ssh", followed by the client's options and the host.
int ssh_main(int argc, char** argv);
