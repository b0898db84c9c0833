"""The isolation stages of a scan in the vendor library's dumps, for the
tests that compare Corvane's precursors with them."""


def isolation_stages(scan):
    """The dump scan's reactions as its isolation stages, in stored order
    (none below MS2), from the dump's own fields rather than from the
    reader's rule: an MSn scan isolated n - 1 times (its MS order), so the
    reactions beyond those are further activations, each on the mass of the
    stage it activates again (the library's filter text repeats the mass:
    "325.0000@etd50.00 325.0000@cid15.00"). Raises ValueError for reactions
    that do not fit the MS order so (a kind of scan no dump holds)."""
    isolations = scan["msOrder"] - 1
    if isolations < 1:
        return []
    reactions = scan["scanEvent"]["reactions"]
    further = len(reactions) - isolations
    stages = []
    for reaction in reactions:
        if stages and further > 0 and reaction["precursorMass"] == stages[-1][0]["precursorMass"]:
            stages[-1].append(reaction)
            further -= 1
        else:
            stages.append([reaction])
    if len(stages) != isolations:
        raise ValueError("scan %d: %d reactions do not make the %d isolations of its MS order"
                         % (scan["scanNumber"], len(reactions), isolations))
    return stages
