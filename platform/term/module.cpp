// Placeholder until the term library has sources of its own.
