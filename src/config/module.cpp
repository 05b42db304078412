// Placeholder until the config library has sources of its own.
