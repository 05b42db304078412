// Placeholder until the pty library has sources of its own.
