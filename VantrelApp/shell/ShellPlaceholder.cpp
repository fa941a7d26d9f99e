// The shell of the application.
