// Placeholder until the binding library has sources of its own.
