// Linked with every object of one or more of the game's libraries and only the libraries beneath
// them (vesk_link_proof): the build fails if any of their code reaches upward.
int main()
{
    return 0;
}
