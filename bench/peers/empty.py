# empty: start-up and shutdown of the interpreter.
