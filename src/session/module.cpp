// Placeholder until the session library has sources of its own.
