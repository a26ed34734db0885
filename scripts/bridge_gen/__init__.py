"""The bridge generator's parts: the definition, then the emitters of each generated file."""
