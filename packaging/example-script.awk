# Prints the one ```python block of a guide (a complete script, from its "#!"
# line); fails when there is none.
/^```python$/ { inside = 1; next }
inside && /^```$/ { exit }
inside { print; printed = 1 }
END { if (!printed) exit 1 }
