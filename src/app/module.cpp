// Placeholder until the app library has sources of its own.
