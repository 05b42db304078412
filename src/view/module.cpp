// Placeholder until the view library has sources of its own.
